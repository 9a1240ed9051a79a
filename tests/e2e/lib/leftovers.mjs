// Servers, browsers, displays and shells a test file started and never ended (its set-up failed
// half-way, so its own after hook never got them) are ended once the file's tests are over:
// their child processes would otherwise keep the file's process alive until the layer times out.
import { after } from 'node:test';

const open = new Set();

// Registered while the harness is imported, so on the file's root rather than on whichever test
// starts something first; and only under the test runner, so a benchmark importing the harness
// grows no test report.
if (process.env.NODE_TEST_CONTEXT || /\.test\.mjs$/.test(process.argv[1] ?? '')) after(endLeftovers);

/**
 * Resolves to what `starting` resolves to, and ends it with its `method` when the file's tests
 * are over unless that method was called first.
 */
export function endedWithFile(starting, method) {
  const entry = { starting, method };
  open.add(entry);
  return starting.then(
    (resource) => {
      const own = resource[method].bind(resource);
      resource[method] = (...args) => {
        open.delete(entry);
        return own(...args);
      };
      return resource;
    },
    (error) => {
      open.delete(entry);
      throw error;
    },
  );
}

async function endLeftovers() {
  const left = [...open];
  open.clear();
  await Promise.all(
    left.map(async ({ starting, method }) => {
      const resource = await starting.catch(() => null);
      if (!resource) return;
      let timer;
      const given = new Promise((resolve) => { timer = setTimeout(resolve, 20000); });
      await Promise.race([Promise.resolve().then(() => resource[method]()).catch(() => {}), given]);
      clearTimeout(timer);
    }),
  );
}
