import { HashRouter, Route, Routes } from 'react-router-dom';

export function App() {
  return (
    <HashRouter>
      <Routes>
        <Route path="*" element={<main className="tuvimo-home">Tuvimo</main>} />
      </Routes>
    </HashRouter>
  );
}
