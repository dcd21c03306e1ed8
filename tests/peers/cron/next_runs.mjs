// Reads lines "expression|now" (now in RFC 3339) and writes, one line each, the first time after
// now that croner finds for the expression in UTC (ISO 8601 with milliseconds), "none", or "error: "
// and croner's refusal. sloppyRanges lets a value with a step ("5/10") run to the field's maximum.
import { Cron } from "croner";
import { readFileSync } from "node:fs";

const lines = readFileSync(0, "utf8").split("\n").filter((line) => line !== "");
const out = lines.map((line) => {
  const [expression, now] = line.split("|");
  try {
    const next = new Cron(expression, { timezone: "UTC", paused: true, sloppyRanges: true }).nextRun(new Date(now));
    return next ? next.toISOString() : "none";
  } catch (err) {
    return "error: " + err.message;
  }
});
process.stdout.write(out.join("\n") + "\n");
