// The programs the advice sends a seller to: the desktop's image viewer and
// GIMP. The help topics and the attention dialog's next steps both name them
// from this table, so the two never disagree.

export const ADVICE_TOOLS = {
  /** Where a photo that still opens is saved again as a new copy. */
  reopen: 'your image viewer or GIMP',
  /** Where a photo of another format is exported as a JPEG or PNG. */
  convert: 'GIMP or your usual image editor',
} as const;
