// The main window. Its home, library, settings and about pages come later;
// for now it shows the product name.
export default function MainWindow() {
  return (
    <main className="view view-main" data-drag-region>
      <h1>Ombrel</h1>
    </main>
  );
}
