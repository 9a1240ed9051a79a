// Host provisioning and management: the panel of the settings section "hosts".
export { HostSetupPanel, type HostSetupPanelProps } from './HostSetupPanel';
export { HostInfrastructureForm } from './HostInfrastructureForm';
export { HostNetworkMap } from './HostNetworkMap';
export { HostTopologyEditor } from './HostTopologyEditor';
export { SshPasswordField } from './SshPasswordField';
export { HOST_SETUP_ROUTE, HOST_SETUP_SECTION } from './section';
export { provisionErrorText, hostTaskErrorText, toHostLogin } from './provisioning';
