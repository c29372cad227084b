// Which screen is shown. Nothing of it survives a reload.
class RouteStore {
  route = $state('dashboard');
  deployId = $state('');
  // A one-shot request for the deployments screen ('new' or 'wizard') that
  // waits until the screen is shown and takes it; null while none waits.
  /** @type {string | null} */
  intent = null;
  // Counts every go and openDeploy, also those to the route on screen, so the
  // workspace can start each visit from its top.
  visit = $state(0);

  /** @type {((intent: string) => void) | null} */
  #takeIntent = null;

  /**
   * @param {string} route
   * @param {string | null} [intent]
   */
  go(route, intent = null) {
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

  newDeployment() {
    this.go('deployments', 'new');
  }

  startSetup() {
    this.go('deployments', 'wizard');
  }

  // The shown deployments screen hands its handler here; it gets the waiting
  // request at once and every later one. Returns the function that removes it.
  /**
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
