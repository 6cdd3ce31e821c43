import { LoaderCircle } from 'lucide-react';

export function LoadingLine({ text }: { text: string }) {
  return (
    <span className="kit-loading" role="status">
      <LoaderCircle size={14} className="kit-spin" aria-hidden />
      {text}
    </span>
  );
}
