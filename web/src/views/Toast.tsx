// The toast view.
export default function Toast() {
  return (
    <div className="view view-toast">
      <h1>录制完成</h1>
    </div>
  );
}
