// The document-level drag counter: enters minus leaves, never below 0.

export interface DragOverState {
  counter: number;
  isDragOver: boolean;
}

export type DragAction = 'enter' | 'leave' | 'drop' | 'cancel';

export function dragOverReducer(state: DragOverState, action: DragAction): DragOverState {
  switch (action) {
    case 'enter':
      return { counter: state.counter + 1, isDragOver: true };
    case 'leave':
      return { counter: Math.max(0, state.counter - 1), isDragOver: state.isDragOver };
    case 'drop':
    case 'cancel':
      return { counter: 0, isDragOver: false };
  }
}

/** A drag that carries files (not text or links). */
export function carriesFiles(transfer: DataTransfer | null): boolean {
  return !!transfer && [...transfer.types].includes('Files');
}
