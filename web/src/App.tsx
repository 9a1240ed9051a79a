export { default } from './shell/routing/App';
