import { Toaster as Sonner } from 'sonner';

/** The window's one toaster: bottom centre, every toast expanded, five at most. */
export function Toaster() {
  return (
    <Sonner
      position="bottom-center"
      closeButton
      expand
      visibleToasts={5}
      gap={16}
      offset={32}
      theme="light"
      containerAriaLabel="Notifications"
    />
  );
}
