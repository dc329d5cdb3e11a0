// A client of the program's test hook: one JSON request per line, one JSON answer per line.
import net from 'node:net';

export function connectControl(path) {
  return new Promise((resolve, reject) => {
    const socket = net.createConnection(path);
    let buffer = '';
    const waiting = [];
    socket.setEncoding('utf8');
    socket.on('data', (chunk) => {
      buffer += chunk;
      let nl;
      while ((nl = buffer.indexOf('\n')) >= 0) {
        const line = buffer.slice(0, nl);
        buffer = buffer.slice(nl + 1);
        waiting.shift()?.resolve(JSON.parse(line));
      }
    });
    socket.on('error', (e) => {
      reject(e);
      for (const w of waiting.splice(0)) w.reject(e);
    });
    socket.on('connect', () =>
      resolve({
        request(o) {
          return new Promise((res, rej) => {
            waiting.push({ resolve: res, reject: rej });
            socket.write(JSON.stringify(o) + '\n');
          });
        },
        close() {
          socket.end();
        },
      }),
    );
  });
}
