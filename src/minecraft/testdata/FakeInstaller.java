// A stand-in for the loader installer in tests: it checks how it was started, then either
// writes the files its jar lists under the game folder or fails with twenty lines on stderr.
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;

public class FakeInstaller {
  static String resource(String name) throws IOException {
    try (InputStream in = FakeInstaller.class.getResourceAsStream("/fake-installer/" + name)) {
      return in == null ? "" : new String(in.readAllBytes(), StandardCharsets.UTF_8);
    }
  }

  static void refuse(String why) {
    System.err.println("fake installer refused: " + why);
    System.exit(2);
  }

  public static void main(String[] args) throws IOException {
    if (args.length != 2 || !args[0].equals("--installClient")) refuse("arguments");
    Path root = Paths.get(args[1]).toRealPath();
    if (!Paths.get("").toRealPath().equals(root)) refuse("working directory");
    if (System.in.read() != -1) refuse("standard input is not empty");
    if (!Files.isRegularFile(root.resolve("launcher_profiles.json"))) refuse("no launcher_profiles.json");
    Files.writeString(root.resolve("installer-runs.txt"), "run\n", StandardOpenOption.CREATE,
        StandardOpenOption.APPEND);

    if (resource("mode.txt").trim().equals("fail")) {
      for (int i = 1; i <= 20; ++i) System.err.println("installer error line " + i);
      System.exit(1);
    }
    // Enough output to fill a pipe that nobody reads.
    StringBuilder noise = new StringBuilder();
    for (int i = 0; i < 4000; ++i) noise.append("installing step ").append(i).append('\n');
    System.out.print(noise);
    System.out.flush();
    for (String line : resource("files.txt").split("\n")) {
      if (line.isEmpty()) continue;
      Path file = root.resolve(line);
      Files.createDirectories(file.getParent());
      Files.writeString(file, "written by the fake installer: " + line);
    }
  }
}
