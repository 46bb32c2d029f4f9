// The pin view.
export default function Pin() {
  return (
    <div className="view view-pin">
      <h1>贴图</h1>
    </div>
  );
}
