// An agent's or the chairman's portrait: the custom image when one is set, else the pixel-art
// portrait the office draws for the appearance. Every screen shows portraits through it, so a
// person looks the same in the office, the chats, the profile and the workspace.
import { portraitPath } from '../office/officeWorld';

export function Portrait({ appearance, customImage, label, size = 34 }: { appearance: string; customImage?: string; label?: string; size?: number }) {
  return (
    <img
      className="portrait"
      src={customImage || portraitPath(appearance)}
      data-appearance={customImage ? 'custom' : appearance}
      alt={label ?? ''}
      aria-hidden={label ? undefined : true}
      width={size}
      height={size}
      draggable={false}
    />
  );
}
