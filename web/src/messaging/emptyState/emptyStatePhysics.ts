// The falling pieces of the "broken" scene (and of the repair game): a Matter.js world stepped at
// a fixed 1/120 s, at most 50 ms per frame, that reports when everything has come to rest.
import Matter from 'matter-js';

export interface PhysicsPiece {
  /** The piece's box inside the area, from its top-left corner. */
  x: number;
  y: number;
  width: number;
  height: number;
  /** The height that collides (a glyph's box is taller than its ink). */
  collisionHeight: number;
}

export interface PieceOffset {
  dx: number;
  dy: number;
  angle: number;
}

export interface EmptyStatePhysics {
  /** Runs the world on by `ms` of frame time (capped at 50 ms). */
  advance(ms: number): void;
  offsets(): PieceOffset[];
  /** Every piece asleep or nearly still. */
  settled(): boolean;
  /** Simulated time so far, in milliseconds. */
  elapsed(): number;
  destroy(): void;
}

const STEP_MS = 1000 / 120;
const FRAME_CAP_MS = 50;
const WALL = 100;

export function createEmptyStatePhysics(width: number, height: number, pieces: PhysicsPiece[], random: () => number = Math.random): EmptyStatePhysics {
  const { Bodies, Body, Composite, Engine, Events } = Matter;
  const engine = Engine.create({ enableSleeping: true, positionIterations: 10, velocityIterations: 8 });
  engine.gravity.y = 1.5;
  engine.gravity.x = 0;
  const statics = { isStatic: true, friction: 0.55, restitution: 0.4 };
  const floor = Bodies.rectangle(width / 2, height + WALL / 2, width + 200, WALL, statics);
  const wallHeight = height * 3 + 200;
  const wallY = height + WALL - wallHeight / 2;
  const left = Bodies.rectangle(-WALL / 2, wallY, WALL, wallHeight, statics);
  const right = Bodies.rectangle(width + WALL / 2, wallY, WALL, wallHeight, statics);
  const spread = (span: number) => (random() * 2 - 1) * span;
  const bodies = pieces.map((p) => {
    const body = Bodies.rectangle(p.x + p.width / 2, p.y + p.height / 2, Math.max(2, p.width - 1), Math.max(2, p.collisionHeight), {
      restitution: 0.4,
      friction: 0.5,
      frictionStatic: 0.7,
      frictionAir: 0.009,
      sleepThreshold: 45,
    });
    Body.setVelocity(body, { x: spread(1.5), y: 0 });
    Body.setAngularVelocity(body, spread(0.0175));
    return body;
  });
  const starts = pieces.map((p) => ({ x: p.x + p.width / 2, y: p.y + p.height / 2 }));
  const index = new Map(bodies.map((b, i) => [b.id, i]));
  const bounced = new Set<number>();
  Composite.add(engine.world, [floor, left, right, ...bodies]);

  // The first hard landing on the floor or on a piece below bounces once, a little askew.
  const land = (piece: Matter.Body, other: Matter.Body) => {
    if (bounced.has(piece.id)) return;
    if (other !== floor && !(index.has(other.id) && other.position.y > piece.position.y)) return;
    const relative = piece.velocity.y - other.velocity.y;
    if (relative < 3) return;
    bounced.add(piece.id);
    Matter.Sleeping.set(piece, false);
    Body.setVelocity(piece, { x: piece.velocity.x + spread(0.6), y: other.velocity.y - Math.min(4, 0.3 * relative) });
    Body.setAngularVelocity(piece, piece.angularVelocity + spread(0.0125));
  };
  Events.on(engine, 'collisionStart', (event) => {
    for (const pair of event.pairs) {
      if (index.has(pair.bodyA.id)) land(pair.bodyA, pair.bodyB);
      if (index.has(pair.bodyB.id)) land(pair.bodyB, pair.bodyA);
    }
  });

  let time = 0;
  let owed = 0;
  let destroyed = false;
  return {
    advance(ms) {
      if (destroyed) return;
      owed += Math.min(FRAME_CAP_MS, Math.max(0, ms));
      while (owed >= STEP_MS) {
        Engine.update(engine, STEP_MS);
        owed -= STEP_MS;
        time += STEP_MS;
      }
    },
    offsets: () => bodies.map((b, i) => ({ dx: b.position.x - starts[i].x, dy: b.position.y - starts[i].y, angle: b.angle })),
    settled: () => bodies.every((b) => b.isSleeping || (b.speed < 0.18 && Math.abs(b.angularVelocity) < 0.012)),
    elapsed: () => time,
    destroy() {
      if (destroyed) return;
      destroyed = true;
      Events.off(engine, 'collisionStart', undefined as never);
      Composite.clear(engine.world, false);
      Engine.clear(engine);
    },
  };
}
