// Shared by the test pages: report results to the harness and call commands without throwing.
window.e2e = {
  // POSTs {name, value} to this origin's /report; the harness waits for it by name.
  report(name, value) {
    return fetch("/report", { method: "POST", body: JSON.stringify({ name, value, page: location.href }) });
  },
  // {ok: true, value} or {ok: false, error} of one invoke; {ok: false, error: "no api"} without it.
  async call(cmd, args) {
    const api = window.__VELKA__;
    if (!api) return { ok: false, error: "no api" };
    try {
      return { ok: true, value: await api.core.invoke(cmd, args) };
    } catch (e) {
      return { ok: false, error: typeof e === "string" ? e : String(e) };
    }
  },
  async callAll(calls) {
    const results = [];
    for (const c of calls) results.push(Object.assign({ cmd: c.cmd }, await window.e2e.call(c.cmd, c.args)));
    return results;
  },
};
