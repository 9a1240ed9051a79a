// Chat background records: the server's shape inside channel, guild and public records, the
// personal one kept per conversation, the rule that picks the open chat's background, and the
// layer style it is drawn with.
import type { DmBackground } from '../../shell/core/settings';
import { isRecord } from '../../shell/core/isRecord';

export type ChatBackgroundType = 'default' | 'none' | 'custom';

/** The server form: {type, image_url, blur}. */
export interface ChatBackground {
  type: ChatBackgroundType;
  image_url?: string | null;
  blur?: number;
}

/** The local form of a conversation's own background. */
export interface PersonalChatBackground {
  type: ChatBackgroundType;
  imageUrl?: string;
  blur?: number;
}

/** What a chooser holds: the type, the uploaded image (or "") and whether blur is ticked. */
export interface BackgroundChoice {
  type: ChatBackgroundType;
  imageUrl: string;
  blur: boolean;
}

const TYPES: readonly string[] = ['default', 'none', 'custom'];

/** A server background of one of the three types, else null. */
export function parseChatBackground(value: unknown): ChatBackground | null {
  if (!isRecord(value) || !TYPES.includes(value.type as string)) return null;
  const type = value.type as ChatBackgroundType;
  if (type !== 'custom') return { type, image_url: null };
  return {
    type,
    image_url: typeof value.image_url === 'string' && value.image_url ? value.image_url : null,
    blur: typeof value.blur === 'number' && Number.isFinite(value.blur) ? value.blur : 0,
  };
}

/** The exact shape a writer sends; "custom" without an image goes out as "default". */
export function chatBackgroundBody(choice: BackgroundChoice): ChatBackground {
  if (choice.type === 'none') return { type: 'none', image_url: null };
  if (choice.type === 'custom' && choice.imageUrl) return { type: 'custom', image_url: choice.imageUrl, blur: choice.blur ? 8 : 0 };
  return { type: 'default', image_url: null };
}

export function personalBackgroundBody(choice: BackgroundChoice): DmBackground {
  if (choice.type === 'none') return { type: 'none' };
  if (choice.type === 'custom') return { type: 'custom', imageUrl: choice.imageUrl || undefined, blur: choice.blur ? 8 : 0 };
  return { type: 'default' };
}

export function choiceFromServer(value: unknown): BackgroundChoice {
  const parsed = parseChatBackground(value);
  if (!parsed) return { type: 'default', imageUrl: '', blur: false };
  return { type: parsed.type, imageUrl: parsed.type === 'custom' ? (parsed.image_url ?? '') : '', blur: (parsed.blur ?? 0) > 0 };
}

export function choiceFromPersonal(value: PersonalChatBackground | DmBackground | null): BackgroundChoice {
  if (!value) return { type: 'default', imageUrl: '', blur: false };
  const custom = value.type === 'custom' ? (value as PersonalChatBackground) : null;
  return { type: value.type, imageUrl: custom?.imageUrl ?? '', blur: (custom?.blur ?? 0) > 0 };
}

/** The background being drawn: nothing, the pattern, or an image (possibly without its address yet). */
export type PickedBackground = { type: 'none' } | { type: 'default' } | { type: 'custom'; imageUrl: string | null; blur: number };

function picked(value: ChatBackground | PersonalChatBackground): PickedBackground {
  if (value.type === 'none') return { type: 'none' };
  if (value.type === 'default') return { type: 'default' };
  const url = 'imageUrl' in value ? value.imageUrl : (value as ChatBackground).image_url;
  return { type: 'custom', imageUrl: typeof url === 'string' && url ? url : null, blur: typeof value.blur === 'number' && Number.isFinite(value.blur) ? value.blur : 0 };
}

export interface BackgroundInputs {
  enabled: boolean;
  /** The open public's record, when a public is open. */
  publicRecord?: { id?: unknown; default_chat_background?: unknown } | null;
  publicOpen: boolean;
  dmMode: boolean;
  channelId: number | null;
  /** The open channel's settings; undefined while not known. */
  channelSettings?: { chat_background?: unknown } | null;
  guildDefault?: unknown;
  personal: PersonalChatBackground | DmBackground | null;
}

/** The open chat's background, or null when backgrounds are off. */
export function resolveChatBackground(inputs: BackgroundInputs): PickedBackground | null {
  if (!inputs.enabled) return null;
  if (inputs.publicOpen) return picked(parseChatBackground(inputs.publicRecord?.default_chat_background) ?? { type: 'default' });
  const channel = parseChatBackground(inputs.channelSettings?.chat_background);
  if (inputs.dmMode) {
    const personal = inputs.personal && TYPES.includes(inputs.personal.type) ? inputs.personal : null;
    if (personal && personal.type !== 'default') return picked(personal);
    if (channel) return picked(channel);
    return personal ? picked(personal) : { type: 'default' };
  }
  if (channel) return picked(channel);
  return picked(parseChatBackground(inputs.guildDefault) ?? { type: 'default' });
}

/** Whether the layer keeps what it shows because the open channel's settings are still on their way. */
export function waitingForSettings(inputs: BackgroundInputs): boolean {
  if (!inputs.enabled || inputs.publicOpen || inputs.channelId === null || inputs.channelSettings !== undefined) return false;
  return !(inputs.dmMode && inputs.personal && inputs.personal.type !== 'default');
}

export const hasBackgroundClass = (background: PickedBackground | null): boolean => !!background && background.type !== 'none';

export interface LayerStyle {
  style: Record<string, string | number>;
  /** The image to decode before switching (the custom source or the pattern tile). */
  image: string | null;
  masked: boolean;
  cssBlur: boolean;
}

/** The layer's style: a custom source (or its blurred copy), or the pattern masked by the tile. */
export function layerStyleFor(
  background: PickedBackground | null,
  options: { source: string | null; blurred: string | null; blur: number; pattern: string; patternImage: string },
): LayerStyle | null {
  if (!background || background.type === 'none') return null;
  if (background.type === 'custom' && background.imageUrl && options.source) {
    const blur = Math.max(0, options.blur);
    const shown = options.blurred ?? options.source;
    const style: Record<string, string | number> = {
      backgroundImage: `url(${JSON.stringify(shown)})`,
      backgroundSize: 'cover',
      backgroundPosition: 'center',
      backgroundRepeat: 'no-repeat',
      opacity: 0.18,
    };
    const cssBlur = blur > 0 && !options.blurred;
    if (blur > 0) style.inset = `${-2 * blur}px`;
    if (cssBlur) style.filter = `blur(${blur}px)`;
    return { style, image: options.source, masked: false, cssBlur };
  }
  return {
    style: {
      backgroundImage: 'var(--chat-pattern-gradient)',
      WebkitMaskImage: options.pattern,
      maskImage: options.pattern,
      WebkitMaskRepeat: 'repeat',
      maskRepeat: 'repeat',
      opacity: 0.24,
    },
    image: options.patternImage,
    masked: true,
    cssBlur: false,
  };
}
