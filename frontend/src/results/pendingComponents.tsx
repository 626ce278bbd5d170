// STUB (owner: the settings area). A stand-in for the save tip the results
// view shows, until that area lands; replace the import with the owner's
// component when it lands, then delete this file.

export function SaveTipBanner() {
  return null;
}
