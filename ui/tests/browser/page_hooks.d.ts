// What the stand-in shells (harness.js, record_store.js) and the fixture
// (fixture/main.js) put on the page's window, and what the tests' own page
// functions keep there, for the functions the tests run in the page. Calls
// and answers are the JSON the page and the tests exchange.
interface Window {
  __stores: {
    runStore: typeof import('../../src/lib/run.svelte.js').runStore;
    routeStore: typeof import('../../src/lib/route.svelte.js').routeStore;
    localeStore: typeof import('../../src/lib/locale.svelte.js').localeStore;
    updateState: typeof import('../../src/lib/update.svelte.js').updateState;
  };
  __bridgeLog: {
    calls: { command: string; args: any }[];
    listeners: Record<string, ((event: { event: string; payload: unknown }) => void)[]>;
    deferred: Record<string, { resolve(value: unknown): void; reject(reason: unknown): void }>;
    channels: Record<number, (message: unknown) => void>;
  };
  __settle(command: string, outcome: { ok: unknown } | { err: string }): void;
  __channel(id: number, message: unknown): void;
  __emit(event: string, payload: unknown): void;
  __store: {
    servers: import('../../src/lib/records.js').Server[];
    compose: import('../../src/lib/records.js').ComposeProfile[];
    deployments: import('../../src/lib/records.js').Deployment[];
  };
  __dialogs: (string | boolean | null)[];
  __fail: Record<string, string>;
  __testAnswer: { ok: { ok: boolean; message: string } } | { err: string };
  __fed?: string;
  // axe-core, put on the page by the audit.
  axe: typeof import('axe-core');
  __firstLoad?: Window['__bridgeLog']['deferred'][string];
}
