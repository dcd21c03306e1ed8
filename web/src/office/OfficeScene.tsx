// The pixel-art office: the background of the office style and the time of day, the 13 desks with
// the agents at them, the chairman's desk, the task board and the door. Agents whose latest turn
// has not finished work at their desks; idle ones start an idle action after a while. The chairman
// walks with the arrow keys; Enter opens the chat of the employee nearby and X educates it. Agents
// are dragged between desks, and the office remembers where they sit.
import { useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { IDLE_ACTION_MS, idleAction, idleWait, type IdleAction } from './agentActivity';
import { initialEducation, pressX, PLEA_INTERVAL_MS, PLEA_TEXT, type EducationState } from './education';
import { moveAgent, rememberLayout, seatAgents, slotAt, storedLayout } from './officeLayout';
import {
  backgroundPath,
  DESK_SLOTS,
  FIXED_OBJECTS,
  SLOT_HEIGHT,
  SLOT_WIDTH,
  timeLabel,
  timeOfDay,
  WORLD_HEIGHT,
  WORLD_WIDTH,
  workstationPath,
  type Direction,
  type SheetState,
} from './officeWorld';
import { Sprite, SPRITE_SCALE } from './Sprite';

export interface OfficeAgent {
  id: string;
  name: string;
  appearance: string;
  // Has just finished a lot of work: its idle actions are naps and coffee.
  tired: boolean;
}

export interface OfficeSceneProps {
  layoutId: string;
  agents: OfficeAgent[];
  working: Set<string>;
  thinking: Set<string>;
  officeStyle: string;
  chairmanAppearance: string;
  onOpenChat: (agentId: string) => void;
  onOpenNavigator: () => void;
  onOpenBoard: () => void;
  onOpenDesk: () => void;
}

const STEP = 24;
const NEARBY = 150;
const CHAIRMAN_START = { x: 1300, y: 700 };
// How long the reaction to one telling-off shows.
const SCOLD_MS = 700;
// The time of day is looked at again every minute.
const CLOCK_MS = 60000;

interface Bubble {
  text: string;
  kind: 'scolded' | 'plea';
}

export function OfficeScene(props: OfficeSceneProps) {
  const { agents, layoutId } = props;
  const ids = useMemo(() => agents.map((a) => a.id), [agents]);
  const [remembered, setRemembered] = useState(() => storedLayout(localStorage, layoutId));
  useEffect(() => setRemembered(storedLayout(localStorage, layoutId)), [layoutId]);
  const seats = useMemo(() => seatAgents(ids, remembered), [ids, remembered]);

  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = window.setInterval(() => setNow(new Date()), CLOCK_MS);
    return () => window.clearInterval(timer);
  }, []);
  const time = timeOfDay(now);

  const [chairman, setChairman] = useState({ ...CHAIRMAN_START, direction: 'up' as Direction, walking: false });
  const nearby = useMemo(() => {
    let best: string | null = null;
    let bestDistance = NEARBY;
    for (const id of ids) {
      const slot = DESK_SLOTS[seats[id]];
      if (!slot) continue;
      const d = Math.hypot(slot.x - chairman.x, slot.y - chairman.y);
      if (d <= bestDistance) {
        best = id;
        bestDistance = d;
      }
    }
    return best;
  }, [ids, seats, chairman.x, chairman.y]);

  const education = useRef(new Map<string, EducationState>());
  const [bubbles, setBubbles] = useState<Record<string, Bubble>>({});
  const [pleas, setPleas] = useState<Record<string, number>>({});
  const bubbleTimers = useRef(new Map<string, number>());
  useEffect(() => () => bubbleTimers.current.forEach((t) => window.clearTimeout(t)), []);
  const showBubble = (id: string, bubble: Bubble, ms: number) => {
    setBubbles((b) => ({ ...b, [id]: bubble }));
    window.clearTimeout(bubbleTimers.current.get(id));
    bubbleTimers.current.set(
      id,
      window.setTimeout(() => setBubbles(({ [id]: _gone, ...rest }) => rest), ms),
    );
  };

  const keyHandler = useRef<(e: KeyboardEvent) => void>(() => {});
  keyHandler.current = (e: KeyboardEvent) => {
    const target = e.target as HTMLElement | null;
    if (target && (target.closest('input, textarea, select, [contenteditable="true"]') || e.altKey || e.ctrlKey || e.metaKey)) return;
    const moves: Record<string, [number, number, Direction]> = {
      ArrowUp: [0, -STEP, 'up'],
      ArrowDown: [0, STEP, 'down'],
      ArrowLeft: [-STEP, 0, 'left'],
      ArrowRight: [STEP, 0, 'right'],
    };
    const move = moves[e.key];
    if (move) {
      e.preventDefault();
      setChairman((c) => ({
        x: Math.min(WORLD_WIDTH - 40, Math.max(40, c.x + move[0])),
        y: Math.min(WORLD_HEIGHT - 20, Math.max(320, c.y + move[1])),
        direction: move[2],
        walking: true,
      }));
      return;
    }
    if (e.key === 'Enter' && nearby) {
      e.preventDefault();
      props.onOpenChat(nearby);
      return;
    }
    if ((e.key === 'x' || e.key === 'X') && nearby) {
      const { state, reaction } = pressX(education.current.get(nearby) ?? initialEducation, performance.now());
      education.current.set(nearby, state);
      if (reaction === 'scolded') showBubble(nearby, { text: '……', kind: 'scolded' }, SCOLD_MS);
      if (reaction === 'plea') {
        setPleas((p) => ({ ...p, [nearby]: (p[nearby] ?? 0) + 1 }));
        showBubble(nearby, { text: PLEA_TEXT, kind: 'plea' }, PLEA_INTERVAL_MS);
      }
    }
  };
  useEffect(() => {
    const listener = (e: KeyboardEvent) => keyHandler.current(e);
    window.addEventListener('keydown', listener);
    return () => window.removeEventListener('keydown', listener);
  }, []);
  useEffect(() => {
    if (!chairman.walking) return;
    const timer = window.setTimeout(() => setChairman((c) => ({ ...c, walking: false })), 300);
    return () => window.clearTimeout(timer);
  }, [chairman]);

  // The world is drawn at its own size and scaled to the width it is given.
  const frame = useRef<HTMLDivElement>(null);
  const [scale, setScale] = useState(1);
  useEffect(() => {
    const el = frame.current;
    if (!el) return;
    const observer = new ResizeObserver(() => setScale(Math.min(1, el.clientWidth / WORLD_WIDTH) || 1));
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const [drag, setDrag] = useState<{ id: string; x: number; y: number; moved: boolean; startX: number; startY: number } | null>(null);
  const toWorld = (e: ReactPointerEvent) => {
    const rect = frame.current!.querySelector('.office-world')!.getBoundingClientRect();
    return { x: (e.clientX - rect.left) / scale, y: (e.clientY - rect.top) / scale };
  };
  const dragHandlers = (id: string) => ({
    onPointerDown: (e: ReactPointerEvent) => {
      if (e.button !== 0) return;
      (e.currentTarget as HTMLElement).setPointerCapture?.(e.pointerId);
      const p = toWorld(e);
      setDrag({ id, ...p, startX: p.x, startY: p.y, moved: false });
    },
    onPointerMove: (e: ReactPointerEvent) => {
      if (!drag || drag.id !== id) return;
      const p = toWorld(e);
      setDrag({ ...drag, ...p, moved: drag.moved || Math.hypot(p.x - drag.startX, p.y - drag.startY) > 6 });
    },
    onPointerUp: (e: ReactPointerEvent) => {
      if (!drag || drag.id !== id) return;
      setDrag(null);
      if (!drag.moved) {
        props.onOpenChat(id);
        return;
      }
      const p = toWorld(e);
      const slot = slotAt(p.x, p.y, SLOT_WIDTH, SLOT_HEIGHT);
      if (slot < 0) return;
      const next = moveAgent(seats, id, slot);
      rememberLayout(localStorage, layoutId, next);
      setRemembered(next);
    },
    onPointerCancel: () => setDrag(null),
  });

  const dragging = drag?.moved ? drag : null;
  const taken = new Set(Object.values(seats));
  return (
    <div className="office-frame" ref={frame} style={{ height: WORLD_HEIGHT * scale }}>
      <div
        className="office-world"
        data-time={time}
        data-office-style={props.officeStyle}
        style={{ width: WORLD_WIDTH, height: WORLD_HEIGHT, transform: `scale(${scale})`, backgroundImage: `url(${backgroundPath(props.officeStyle, time)})` }}
      >
        <div className="office-time" data-time={time}>
          {timeLabel(time)}
        </div>
        <button type="button" className="office-object office-door" aria-label="办公室导航" style={box(FIXED_OBJECTS.door)} onClick={props.onOpenNavigator}>
          <img src={workstationPath('door')} alt="" draggable={false} />
        </button>
        <button type="button" className="office-object office-board" aria-label="任务看板" style={box(FIXED_OBJECTS.taskBoard)} onClick={props.onOpenBoard}>
          <img src={workstationPath('task-board')} alt="" draggable={false} />
        </button>
        <button type="button" className="office-object office-chairman-desk" aria-label="董事长办公桌" style={box(FIXED_OBJECTS.chairmanDesk)} onClick={props.onOpenDesk}>
          <img src={workstationPath('chairman-desk')} alt="" draggable={false} />
        </button>
        {DESK_SLOTS.map((slot, i) => (
          <img key={i} className="office-desk" src={workstationPath('desk')} alt="" draggable={false} style={slotBox(slot)} />
        ))}
        {dragging &&
          DESK_SLOTS.map((slot, i) => (
            <div key={i} className={`office-slot ${taken.has(i) ? 'taken' : 'free'}`} data-slot={i} style={slotBox(slot)} />
          ))}
        {agents.map((agent) => (
          <OfficeAgentView
            key={agent.id}
            agent={agent}
            seat={seats[agent.id]}
            working={props.working.has(agent.id)}
            thinking={props.thinking.has(agent.id)}
            nearby={nearby === agent.id}
            bubble={bubbles[agent.id]}
            pleas={pleas[agent.id] ?? 0}
            dragAt={drag?.id === agent.id && drag.moved ? drag : null}
            handlers={dragHandlers(agent.id)}
          />
        ))}
        <div className="office-chairman" style={{ left: chairman.x - 32, top: chairman.y - 96 }} data-x={chairman.x} data-y={chairman.y}>
          <Sprite appearance={props.chairmanAppearance} state={chairman.walking ? 'walking' : 'idle'} direction={chairman.direction} />
        </div>
      </div>
    </div>
  );
}

const box = (o: { x: number; y: number; width: number; height: number }) => ({ left: o.x, top: o.y, width: o.width, height: o.height });
const slotBox = (s: { x: number; y: number }) => ({ left: s.x - SLOT_WIDTH / 2, top: s.y - SLOT_HEIGHT / 2, width: SLOT_WIDTH, height: SLOT_HEIGHT });

// How far a stroll takes an agent from its desk and back.
const STROLL = 90;

function OfficeAgentView({
  agent,
  seat,
  working,
  thinking,
  nearby,
  bubble,
  pleas,
  dragAt,
  handlers,
}: {
  agent: OfficeAgent;
  seat: number;
  working: boolean;
  thinking: boolean;
  nearby: boolean;
  bubble?: Bubble;
  pleas: number;
  dragAt: { x: number; y: number } | null;
  handlers: Record<string, (e: ReactPointerEvent) => void>;
}) {
  const [action, setAction] = useState<IdleAction | null>(null);
  const busy = working || thinking;
  // An idle agent waits 9 to 18 s, does something for a while, and waits again.
  useEffect(() => {
    if (busy) {
      setAction(null);
      return;
    }
    let timer = 0;
    const wait = () => {
      timer = window.setTimeout(() => {
        setAction(idleAction(agent.tired, Math.random));
        timer = window.setTimeout(() => {
          setAction(null);
          wait();
        }, IDLE_ACTION_MS);
      }, idleWait(Math.random));
    };
    wait();
    return () => window.clearTimeout(timer);
  }, [busy, agent.tired]);

  const slot = DESK_SLOTS[seat];
  if (!slot) return null;
  const strolling = action === 'stroll';
  const state: SheetState = working ? 'working' : thinking ? 'thinking' : strolling ? 'walking' : action ?? (nearby ? 'selected' : 'idle');
  const width = 32 * SPRITE_SCALE;
  const height = 48 * SPRITE_SCALE;
  const at = dragAt ?? { x: slot.x + (strolling ? STROLL : 0), y: slot.y + 10 };
  return (
    <div
      className={`office-agent${nearby ? ' nearby' : ''}${dragAt ? ' dragging' : ''}${bubble?.kind === 'scolded' ? ' scolded' : ''}`}
      data-agent-id={agent.id}
      data-state={working ? 'working' : thinking ? 'thinking' : 'idle'}
      data-action={action ?? ''}
      data-seat={seat}
      data-pleas={pleas}
      role="button"
      aria-label={agent.name}
      style={{ left: at.x - width / 2, top: at.y - height }}
      {...handlers}
    >
      {bubble && <div className={`office-bubble ${bubble.kind}`}>{bubble.text}</div>}
      <Sprite appearance={agent.appearance} state={state} direction={strolling ? 'right' : working ? 'up' : 'down'} />
      <div className="office-name">{agent.name}</div>
    </div>
  );
}
