// Which screen is shown. Nothing of it survives a reload.
class RouteStore {
  route = $state('dashboard');
  deployId = $state('');
  intent = $state(null);
  // Counts every go and openDeploy, also those to the route on screen, so the
  // workspace can start each visit from its top.
  visit = $state(0);

  go(route, intent = null) {
    this.route = route;
    this.intent = intent;
    this.visit += 1;
  }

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

  clearIntent() {
    this.intent = null;
  }
}

export const routeStore = new RouteStore();
