// The words the interface uses for the built-in presets and for the Custom
// preset's sizing modes. Every text is fixed and keyed by preset id or sizing
// mode; none is worked out from the records, so the descriptions name the
// built-in sizes and formats in words.

export const MAIN_ROW_IDS = ['shopify', 'etsy', 'instagram', 'pod', 'custom'] as const;

export interface TrayGroup {
  label: string;
  ids: readonly string[];
}

export const TRAY_GROUPS: readonly TrayGroup[] = [
  { label: 'Marketplaces', ids: ['amazon', 'woocommerce', 'ebay'] },
  { label: 'Social & Search', ids: ['google_shopping', 'facebook_meta'] },
  { label: 'Asian Marketplaces', ids: ['shopee', 'tiktok', 'lazada'] },
  { label: 'Latin America', ids: ['mercado_libre'] },
  { label: 'More Channels', ids: ['pinterest', 'walmart'] },
];

/** The test id of a tray group's block, built from its label. */
export function trayGroupTestId(label: string): string {
  const slug = label
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
  return `tray-group-${slug}`;
}

/** A label without its leading "For " (exactly those four characters). */
export function shownName(label: string): string {
  return label.startsWith('For ') ? label.slice(4) : label;
}

interface PresetWords {
  description: string;
  tagline: string | null;
}

const PRESET_WORDS: Readonly<Record<string, PresetWords>> = {
  shopify: {
    description: 'Fits images within 2048 x 2048 px and exports WebP files for Shopify product images.',
    tagline: 'Right size for Shopify product pages',
  },
  etsy: {
    description: 'Fits images within 2000 x 2000 px and exports high-quality JPEG files for Etsy listings.',
    tagline: 'Sharp enough for Etsy listings',
  },
  instagram: {
    description: 'Pads images onto an exact 1080 x 1080 px canvas and exports JPEG files for Instagram posts.',
    tagline: 'Fills the frame for Instagram posts',
  },
  pod: {
    description:
      'Fits images within 4500 x 4500 px and exports high-quality JPEG files for print-on-demand workflows.',
    tagline: 'Clear print-on-demand artwork',
  },
  custom: {
    description: 'Choose the dimensions, how photos fit, output format, and quality.',
    tagline: null,
  },
  amazon: {
    description:
      "Fits within 2000 x 2000 px and exports JPEG. Amazon main images need a white background. We don't check it for you.",
    tagline: 'Sized for Amazon product images',
  },
  woocommerce: {
    description: 'Fits images within 1200 x 1200 px and exports compact WebP files for WooCommerce stores.',
    tagline: 'Fast photos for WooCommerce stores',
  },
  ebay: {
    description: 'Fits images within 1600 x 1600 px and exports JPEG files for eBay listings.',
    tagline: 'Right size for eBay listings',
  },
  google_shopping: {
    description: 'Fits images within 2000 x 2000 px and exports JPEG files for Google Shopping feeds.',
    tagline: 'Photos Google Shopping accepts',
  },
  facebook_meta: {
    description: 'Fits images within 1200 x 1200 px and exports JPEG files for Facebook and Meta uploads.',
    tagline: 'Photos that pass Facebook checks',
  },
  shopee: {
    description: 'Fits images within 1200 x 1200 px and exports JPEG files for Shopee listings.',
    tagline: 'Right size for Shopee uploads',
  },
  tiktok: {
    description: 'Fits images within 1500 x 1500 px and exports JPEG files for TikTok Shop listings.',
    tagline: 'Right size for TikTok Shop',
  },
  lazada: {
    description: 'Fits images within 1200 x 1200 px and exports JPEG files for Lazada listings.',
    tagline: 'Meets Lazada image rules',
  },
  mercado_libre: {
    description: 'Fits images within 1200 x 1200 px and exports JPEG files for Mercado Libre listings.',
    tagline: 'Meets Mercado Libre image rules',
  },
  pinterest: {
    description: 'Fits images within 1000 x 1500 px and exports JPEG files for Pinterest uploads.',
    tagline: 'Tall photos for Pinterest pins',
  },
  walmart: {
    description: 'Fits images within 2200 x 2200 px and exports JPEG files for Walmart listings.',
    tagline: 'Meets Walmart image rules',
  },
};

function wordsOf(id: string): PresetWords | undefined {
  return Object.hasOwn(PRESET_WORDS, id) ? PRESET_WORDS[id] : undefined;
}

/** The pill's tooltip; empty for an id the table does not hold. */
export function presetDescription(id: string): string {
  return wordsOf(id)?.description ?? '';
}

/** The line under the picker; none for Custom and for unknown ids. */
export function presetTagline(id: string): string | null {
  return wordsOf(id)?.tagline ?? null;
}

export type GlowColours = readonly [string, string, string];

const PRESET_GLOW: GlowColours = ['rgba(0,168,114,0.80)', 'rgba(0,229,160,0.58)', 'rgba(0,125,88,0.48)'];
const ACCENT_GLOW: GlowColours = ['var(--accent)', 'var(--accent)', 'var(--accent)'];

/** The three glow colours a pill hands to --glow-1..3. */
export function presetGlow(id: string): GlowColours {
  return wordsOf(id) ? PRESET_GLOW : ACCENT_GLOW;
}

export type SizingMode = 'fit' | 'crop' | 'pad';

/** The Custom panel offers the modes in this order. */
export const SIZING_MODES: readonly SizingMode[] = ['fit', 'crop', 'pad'];

export function isSizingMode(value: unknown): value is SizingMode {
  return value === 'fit' || value === 'crop' || value === 'pad';
}

interface SizingWords {
  label: string;
  description: string;
  enlargeOn: string;
  enlargeOff: string;
  enlargeHelp: string;
}

const SIZING_WORDS: Readonly<Record<SizingMode, SizingWords>> = {
  fit: {
    label: 'Fit within — keep proportions',
    description: 'Keeps the whole image within these limits. Output may be smaller.',
    enlargeOn: ' Smaller images may be enlarged to fit these limits.',
    enlargeOff: ' Smaller images keep their original dimensions.',
    enlargeHelp: 'Off keeps smaller photos at their original dimensions. Turn it on to enlarge them within your limits.',
  },
  crop: {
    label: 'Exact size — crop edges',
    description: 'Fills the exact size and crops edges only where needed.',
    enlargeOn: ' Smaller images may be enlarged before cropping.',
    enlargeOff: ' Images too small for this crop are reported instead of enlarged.',
    enlargeHelp:
      'Off reports photos that are too small to reach the exact size. Turn it on to enlarge them before cropping.',
  },
  pad: {
    label: 'Exact size — keep whole image',
    description: 'Keeps the whole image and adds background only where needed.',
    enlargeOn: ' Smaller images may be enlarged to fill more of the canvas.',
    enlargeOff: ' Smaller images keep their original size and are centred.',
    enlargeHelp: 'Off centres smaller photos at their original size. Turn it on to enlarge them within the canvas.',
  },
};

/** The label of the enlarge switch, quoted word for word by help texts elsewhere. */
export const ENLARGE_LABEL = 'Allow smaller images to be enlarged';

export function sizingLabel(mode: SizingMode): string {
  return SIZING_WORDS[mode].label;
}

export function sizingDescription(mode: SizingMode): string {
  return SIZING_WORDS[mode].description;
}

/** The sentence added to the description for the enlarge switch's state. */
export function sizingEnlargeAddition(mode: SizingMode, allowEnlarge: boolean): string {
  return allowEnlarge ? SIZING_WORDS[mode].enlargeOn : SIZING_WORDS[mode].enlargeOff;
}

/** The help of the sizing mode: its description and the enlarge addition. */
export function sizingHelp(mode: SizingMode, allowEnlarge: boolean): string {
  return sizingDescription(mode) + sizingEnlargeAddition(mode, allowEnlarge);
}

export function enlargeHelp(mode: SizingMode): string {
  return SIZING_WORDS[mode].enlargeHelp;
}

/** The line under the picker while Custom is chosen; null for any other mode. */
export function sizingSummary(mode: string, width: number, height: number): string | null {
  switch (mode) {
    case 'fit':
      return `Up to ${width} × ${height} • whole image kept`;
    case 'crop':
      return `Exactly ${width} × ${height} • crop if needed`;
    case 'pad':
      return `Exactly ${width} × ${height} • background if needed`;
    default:
      return null;
  }
}
