// The frame drawn around the recorded region.
export default function Border() {
  return <div className="view view-border" />;
}
