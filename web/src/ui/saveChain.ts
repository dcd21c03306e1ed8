// Saves that go one after another, in the order they were asked for: a save asked while another is
// under way starts once that one has ended, so that an older record never reaches the server after
// a newer one. A failed save does not stop the saves after it.
export type SaveChain = <T>(step: () => Promise<T>) => Promise<T>;

export function saveChain(): SaveChain {
  let last: Promise<unknown> = Promise.resolve();
  return (step) => {
    const run = last.then(step);
    last = run.catch(() => undefined);
    return run;
  };
}
