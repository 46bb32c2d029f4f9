// The recbar view.
export default function RecBar() {
  return (
    <div className="view view-recbar">
      <h1>录制中</h1>
    </div>
  );
}
