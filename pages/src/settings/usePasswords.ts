import { useEffect, useState } from 'react';
import { savedPasswords, type SavedSecret } from '../identity/passwords';

/** The saved password names, following every change. */
export function usePasswords(): SavedSecret[] {
  const [list, setList] = useState(savedPasswords);
  useEffect(() => {
    const refresh = () => setList(savedPasswords());
    window.addEventListener('vantle:secrets', refresh);
    return () => window.removeEventListener('vantle:secrets', refresh);
  }, []);
  return list;
}
