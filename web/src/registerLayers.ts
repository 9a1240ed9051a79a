// Every layer's registrations, in one module so they run in the same order as ever.
import.meta.glob(['./*/register.ts', './*/register.tsx', './shell/*/register.ts', './shell/*/register.tsx'], { eager: true });
