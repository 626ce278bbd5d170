import { useEffect, useState } from 'react';
import { GotItButton, ModalDialog } from './ModalDialog';
import { loadNotices, type OpenSourceNotice } from './notices';

interface NoticesDialogProps {
  open: boolean;
  onClose: () => void;
}

/** The licence notices of the third-party software Pravolin carries. */
export function NoticesDialog({ open, onClose }: NoticesDialogProps) {
  const [notices, setNotices] = useState<readonly OpenSourceNotice[]>([]);
  useEffect(() => {
    if (!open || notices.length > 0) return;
    let current = true;
    void loadNotices().then((list) => {
      if (current) setNotices(list);
    });
    return () => {
      current = false;
    };
  }, [open, notices.length]);
  return (
    <ModalDialog
      open={open}
      onClose={onClose}
      labelledBy="licenses-modal-title"
      describedBy="licenses-modal-intro"
      autofocusPanel
      backdropTestId="licenses-modal-backdrop"
      panelTestId="licenses-modal"
    >
      <h2 id="licenses-modal-title" className="help-modal__title">
        Open source licences
      </h2>
      <p id="licenses-modal-intro" className="licenses-modal__intro" data-testid="licenses-modal-intro">
        Licence notices for third-party software included with Pravolin.
      </p>
      {notices.map((notice) => (
        <section key={notice.name} className="licenses-modal__entry" data-testid="licenses-modal-entry">
          <h3 className="licenses-modal__name">{notice.name}</h3>
          <p className="licenses-modal__license">
            <span className="licenses-modal__license-label">License: </span>
            {notice.license}
          </p>
          <pre className="licenses-modal__text" data-testid="licenses-modal-body">
            {notice.licenseText}
          </pre>
        </section>
      ))}
      <GotItButton onClick={onClose} testId="licenses-modal-close-btn" />
    </ModalDialog>
  );
}
