// How the real-window tests report: a line "ok - NAME" or "not ok - NAME" with the error
// indented under it, counted in `results` ({ passed, failed }).

/** Runs one check and reports it; answers whether it passed, and the error when it did not. */
export async function runCheck(results, name, body) {
  try {
    await body();
    results.passed++;
    console.log(`ok - ${name}`);
    return { passed: true };
  } catch (error) {
    results.failed++;
    console.log(`not ok - ${name}\n  ${String(error?.stack ?? error).replaceAll("\n", "\n  ")}`);
    return { passed: false, error };
  }
}
