// The widths the chairman dragged the company communication screen's side panels to, kept in the
// browser as one JSON object by panel, each within its panel's bounds.
import { useCallback, useState } from 'react';
import { read, write, type Store } from '../storage';

export const SIDE_PANEL_WIDTHS_KEY = 'velmar.companyCommunication.sidePanelWidths';

export type SidePanel = 'sidebar' | 'details';

export const SIDE_PANEL_BOUNDS: Record<SidePanel, { min: number; max: number; initial: number }> = {
  sidebar: { min: 200, max: 520, initial: 260 },
  details: { min: 200, max: 480, initial: 280 },
};

export function clampPanelWidth(panel: SidePanel, width: number): number {
  const { min, max, initial } = SIDE_PANEL_BOUNDS[panel];
  if (!Number.isFinite(width)) return initial;
  return Math.min(max, Math.max(min, Math.round(width)));
}

export type PanelWidths = Record<SidePanel, number>;

// Anything unreadable, or a panel not stored, is its initial width.
export function sidePanelWidths(store: Store): PanelWidths {
  let stored: Record<string, unknown> = {};
  try {
    const value: unknown = JSON.parse(read(store, SIDE_PANEL_WIDTHS_KEY) ?? '{}');
    if (value && typeof value === 'object' && !Array.isArray(value)) stored = value as Record<string, unknown>;
  } catch {
    // an unreadable value is none
  }
  const width = (panel: SidePanel) =>
    typeof stored[panel] === 'number' ? clampPanelWidth(panel, stored[panel] as number) : SIDE_PANEL_BOUNDS[panel].initial;
  return { sidebar: width('sidebar'), details: width('details') };
}

export function rememberSidePanelWidths(store: Store, widths: PanelWidths): void {
  write(store, SIDE_PANEL_WIDTHS_KEY, JSON.stringify(widths));
}

// One panel's width for a screen: what is stored, and a setter that shows a width at once and
// stores it (beside the other panels' widths) when commit is asked for, at the end of a drag.
export function useSidePanelWidth(panel: SidePanel): [number, (width: number, commit: boolean) => void] {
  const [width, setWidth] = useState(() => sidePanelWidths(localStorage)[panel]);
  const change = useCallback(
    (next: number, commit: boolean) => {
      const clamped = clampPanelWidth(panel, next);
      setWidth(clamped);
      if (commit) rememberSidePanelWidths(localStorage, { ...sidePanelWidths(localStorage), [panel]: clamped });
    },
    [panel],
  );
  return [width, change];
}
