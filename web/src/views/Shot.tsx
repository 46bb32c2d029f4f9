// The shot view.
export default function Shot() {
  return (
    <div className="view view-shot">
      <h1>截图</h1>
    </div>
  );
}
