// Prism's language components add themselves to the global Prism; they export nothing.
declare module 'prismjs/components/*';
