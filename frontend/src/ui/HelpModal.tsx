import { GotItButton, ModalDialog } from './ModalDialog';

interface HelpModalProps {
  isOpen: boolean;
  onClose: () => void;
  title: string;
  oneliner: string;
}

/** One help topic: its title, its advice and "Got it". */
export function HelpModal({ isOpen, onClose, title, oneliner }: HelpModalProps) {
  return (
    <ModalDialog open={isOpen} onClose={onClose} labelledBy="help-modal-title" panelTestId="help-modal">
      <h2 id="help-modal-title" className="help-modal__title">
        {title}
      </h2>
      <p className="help-modal-oneliner">{oneliner}</p>
      <GotItButton onClick={onClose} testId="help-modal-close-btn" />
    </ModalDialog>
  );
}
