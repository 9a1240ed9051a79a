// An activity's icon as a row or card shows it: a picture when the publisher sent one (the
// desktop reads each game's window icon as a PNG data address), else its emoji or text mark.
const PICTURE = /^data:image\/(png|jpeg|gif|webp);base64,[A-Za-z0-9+/=]+$/;

const isActivityPicture = (icon: string | null | undefined): boolean => typeof icon === 'string' && PICTURE.test(icon.trim());

export function ActivityIcon({ icon, className = 'activity-icon' }: { icon: string | null | undefined; className?: string }) {
  if (isActivityPicture(icon)) return <img className={className} src={(icon as string).trim()} alt="" aria-hidden="true" draggable={false} />;
  const mark = typeof icon === 'string' && icon.trim() ? icon.trim() : '?';
  return (
    <span className={className} aria-hidden="true">
      {mark}
    </span>
  );
}
