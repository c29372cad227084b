// Keeps data-theme on the root element in step with the system's colour
// scheme, now and on every later change.
export function applyTheme() {
  const query = window.matchMedia('(prefers-color-scheme: dark)');
  const apply = () => {
    document.documentElement.setAttribute('data-theme', query.matches ? 'dark' : 'light');
  };
  apply();
  query.addEventListener('change', apply);
}
