// The update view.
export default function Update() {
  return (
    <div className="view view-update">
      <h1>检查更新</h1>
    </div>
  );
}
