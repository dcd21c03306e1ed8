// The handle on a side panel's inner edge: dragged with the pointer, or moved with the arrow keys,
// it changes the panel's width; the width is kept once the drag ends.
import { useRef, type KeyboardEvent, type PointerEvent } from 'react';

const KEY_STEP = 16;

export function PanelResizer({
  label,
  width,
  edge,
  onWidth,
}: {
  label: string;
  width: number;
  // Where the handle sits on its panel: the right edge of a left panel grows it when dragged right.
  edge: 'right' | 'left';
  onWidth: (width: number, commit: boolean) => void;
}) {
  const drag = useRef<{ x: number; width: number } | null>(null);
  const sign = edge === 'right' ? 1 : -1;
  const widthAt = (e: PointerEvent) => drag.current!.width + sign * (e.clientX - drag.current!.x);
  const down = (e: PointerEvent<HTMLDivElement>) => {
    e.preventDefault();
    e.currentTarget.setPointerCapture(e.pointerId);
    drag.current = { x: e.clientX, width };
  };
  const move = (e: PointerEvent<HTMLDivElement>) => {
    if (drag.current) onWidth(widthAt(e), false);
  };
  const up = (e: PointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    onWidth(widthAt(e), true);
    drag.current = null;
  };
  const key = (e: KeyboardEvent<HTMLDivElement>) => {
    const step = e.key === 'ArrowRight' ? KEY_STEP : e.key === 'ArrowLeft' ? -KEY_STEP : 0;
    if (step === 0) return;
    e.preventDefault();
    onWidth(width + sign * step, true);
  };
  return (
    <div
      className={`panel-resizer edge-${edge}`}
      role="separator"
      aria-orientation="vertical"
      aria-label={label}
      aria-valuenow={width}
      tabIndex={0}
      onPointerDown={down}
      onPointerMove={move}
      onPointerUp={up}
      onPointerCancel={up}
      onKeyDown={key}
    />
  );
}
