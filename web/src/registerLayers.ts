// Every layer's registrations, in one module so they run in the same order as ever. The main
// window runs the signed-out screens' part (registerSignedOut) first; the rest comes with this.
import.meta.glob(['./*/register.ts', './*/register.tsx', './shell/*/register.ts', './shell/*/register.tsx'], { eager: true });
