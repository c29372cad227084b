// Which screen is shown. Nothing of it survives a reload.
class RouteStore {
  route = $state('dashboard');
  deployId = $state('');
  intent = $state(null);

  go(route, intent = null) {
    this.route = route;
    this.intent = intent;
  }

  openDeploy(id) {
    this.deployId = id;
    this.route = 'deploy';
    this.intent = null;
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
