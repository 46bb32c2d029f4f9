// The overlay view.
export default function Overlay() {
  return (
    <div className="view view-overlay">
      <h1>选择区域</h1>
    </div>
  );
}
