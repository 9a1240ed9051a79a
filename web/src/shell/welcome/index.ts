export { WELCOME_PENDING_KEY, consumeWelcomePending, markWelcomePending } from './welcomeState';
export {
  BREAKPOINTS,
  MOBILE_LAYOUT_QUERY,
  computeViewport,
  useMediaQuery,
  useMobileLayout,
  useViewportBreakpoint,
  type Breakpoint,
  type ViewportState,
} from './viewport';
export { WelcomeModal } from './WelcomeModal';
