// The editor view.
export default function Editor() {
  return (
    <div className="view view-editor">
      <h1>编辑与导出</h1>
    </div>
  );
}
