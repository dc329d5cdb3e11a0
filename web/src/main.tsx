import { render } from 'preact';

function App() {
  return <main>Vorsel</main>;
}

render(<App />, document.getElementById('app')!);
