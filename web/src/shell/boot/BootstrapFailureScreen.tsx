export function BootstrapFailureScreen({ message }: { message: string }) {
  return (
    <div className="tuvimo-boot-failure" role="alert">
      <div className="tuvimo-boot-failure__card">
        <h1>Tuvimo failed to start</h1>
        <pre>{message}</pre>
      </div>
    </div>
  );
}
