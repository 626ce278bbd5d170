// The programs the advice sends a seller to. The advice was first worded
// for desktops that ship Photos, Paint and Preview; here the image viewer
// and GIMP take their places. The help topics and the attention dialog's
// next steps both name them from this table, so the two never disagree.

export const ADVICE_TOOLS = {
  /** Where a photo that still opens is saved again as a new copy. */
  reopen: 'your image viewer or GIMP',
  /** Where a photo of another format is exported as a JPEG or PNG. */
  convert: 'GIMP or your usual image editor',
} as const;
