// Whether the service mails codes at all. The service inside the program does not: its sign-in,
// sign-up and account changes skip the code steps, and its reset link is read back by the program.
import { useEffect, useState } from 'preact/hooks';

import type { Engine } from '../bridge';
import { useApp } from '../frame/app';

// Stands in for the code a codeless service does not check.
export const NO_CODE = '000000';

const asked = new WeakMap<Engine, Promise<boolean>>();

function codeless(engine: Engine): Promise<boolean> {
  let answer = asked.get(engine);
  if (!answer) {
    answer = engine.authOptions().then(
      (o) => o.codeless,
      () => false,
    );
    asked.set(engine, answer);
  }
  return answer;
}

// null until the engine has answered.
export function useCodeless(): boolean | null {
  const app = useApp();
  const [value, setValue] = useState<boolean | null>(null);
  useEffect(() => {
    let current = true;
    void codeless(app.engine).then((v) => current && setValue(v));
    return () => {
      current = false;
    };
  }, [app.engine]);
  return value;
}
