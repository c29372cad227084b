// Which screen is shown. Nothing of it survives a reload.
class RouteStore {
  route = $state('dashboard');
  deployId = $state('');
  /**
   * A one-shot request for the deployments screen ('new' or 'wizard') that
   * waits until the screen is shown and takes it; null while none waits.
   * @type {string | null}
   */
  intent = null;
  // Counts every go and openDeploy, also those to the route on screen, so the
  // workspace can start each visit from its top.
  visit = $state(0);

  /** @type {((intent: string) => void) | null} */
  #takeIntent = null;
  /**
   * A one-shot request to open the editor of one record on the screen of a route.
   * @type {{ route: string, id: string } | null}
   */
  #edit = null;

  /**
   * @param {string} route
   * @param {string | null} [intent]
   */
  go(route, intent = null) {
    this.#edit = null;
    this.route = route;
    this.#request(intent);
    this.visit += 1;
  }

  /** @param {string} id */
  openDeploy(id) {
    this.deployId = id;
    this.route = 'deploy';
    this.intent = null;
    this.visit += 1;
  }

  /**
   * Shows the screen of `route` with the editor of the record `id` open.
   * @param {string} route
   * @param {string} id
   */
  editRecord(route, id) {
    this.go(route);
    this.#edit = { route, id };
  }

  /**
   * The id of the record whose editor the screen of `route` was asked to open, once; else null.
   * @param {string} route
   */
  takeEdit(route) {
    const edit = this.#edit;
    if (edit?.route !== route) return null;
    this.#edit = null;
    return edit.id;
  }

  newDeployment() {
    this.go('deployments', 'new');
  }

  startSetup() {
    this.go('deployments', 'wizard');
  }

  /**
   * The shown deployments screen hands its handler here; it gets the waiting
   * request at once and every later one. Returns the function that removes it.
   * @param {(intent: string) => void} handler
   * @returns {() => void}
   */
  takeIntents(handler) {
    this.#takeIntent = handler;
    this.#request(this.intent);
    return () => {
      if (this.#takeIntent === handler) this.#takeIntent = null;
    };
  }

  /** @param {string | null} intent */
  #request(intent) {
    this.intent = intent;
    if (intent === null || !this.#takeIntent) return;
    this.intent = null;
    this.#takeIntent(intent);
  }
}

export const routeStore = new RouteStore();
