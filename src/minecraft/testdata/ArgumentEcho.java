// Stands in for the game: prints what the JVM gave it, one fact a line.
public final class ArgumentEcho {
  public static void main(String[] args) {
    System.out.println("classpath=" + System.getProperty("java.class.path"));
    System.out.println("natives=" + System.getProperty("java.library.path"));
    System.out.println("session=" + System.getProperty("minecraft.api.session.host"));
    System.out.println("brand=" + System.getProperty("minecraft.launcher.brand"));
    System.out.println("maxMemoryMb=" + Runtime.getRuntime().maxMemory() / (1024 * 1024));
    for (String arg : args) System.out.println("arg=" + arg);
  }
}
