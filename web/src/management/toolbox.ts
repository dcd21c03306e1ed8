// Whether a position's toolbox holds a tool, and the toolbox after the chairman ticks or unticks
// it. A toolbox holds the tools of its groups and the tools it adds ("*": every tool), less the
// ones it withholds.
import type { Position, Toolbox, ToolOption } from '../api/settings';

type Tool = Pick<ToolOption, 'name' | 'groupId'>;

const inGroups = (box: Toolbox, tool: Tool) => (box.toolGroups ?? []).includes(tool.groupId);
const added = (box: Toolbox, tool: Tool) => (box.tools ?? []).some((t) => t === tool.name || t === '*');

export function toolboxHolds(box: Toolbox, tool: Tool): boolean {
  return (inGroups(box, tool) || added(box, tool)) && !(box.disabledTools ?? []).includes(tool.name);
}

export function withToolToggled(position: Position, tool: Tool): Position {
  return { ...position, toolbox: toolboxWithToolToggled(position.toolbox, tool) };
}

export function toolboxWithToolToggled(box: Toolbox, tool: Tool): Toolbox {
  const tools = (box.tools ?? []).filter((t) => t !== tool.name);
  const disabled = (box.disabledTools ?? []).filter((t) => t !== tool.name);
  if (toolboxHolds(box, tool)) {
    // Taken away: withheld when a group or "*" still brings it in.
    const stillBrought = inGroups(box, tool) || tools.includes('*');
    return { ...box, tools, disabledTools: stillBrought ? [...disabled, tool.name] : disabled };
  }
  const brought = inGroups(box, tool) || tools.includes('*');
  return { ...box, tools: brought ? tools : [...tools, tool.name], disabledTools: disabled };
}
