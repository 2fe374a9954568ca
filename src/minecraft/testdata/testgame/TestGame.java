// A stand-in for the game, started by the launcher's tests with a real JVM.
//
// Compile: javac -d OUT TestGame.java; run: java -cp OUT TestGame STEP...
// The steps run in order; after the last one the program exits with 0.
//
//   out:TEXT / err:TEXT       write TEXT to stdout / stderr, no line end added. TEXT takes
//                             the escapes \n \r \t \\ and \xHH (any byte, so invalid UTF-8 too)
//   repeat:STREAM:N:TEXT      write TEXT (escaped as above) N times to "out" or "err"
//   burst:STREAM:N            write N lines "burst I" (I from 0) in a single write, so a
//                             reader that does not drain the pipe blocks the program
//   dump:PATH                 write to PATH, one item a line: "arg\tVALUE" for each
//                             argument, "env\tNAME=VALUE" for each variable (sorted by
//                             name), "cwd\tPATH"; "\n" and "\\" in values escaped as \n, \\
//   write:PATH:TEXT           create or replace the file PATH with TEXT (escaped as above)
//   sleep:MS                  sleep MS milliseconds
//   sleep                     sleep until killed
//   exit:CODE                 end at once with exit code CODE (0 to 255), output flushed
//   signal:NAME               send itself signal NAME (e.g. KILL, SEGV) with kill(1)
//
// Options the launcher adds (an argument starting with "--") are skipped, together with
// the argument after one when that is neither a step nor another option, so the steps can
// be given as a version's game arguments: "--fullscreen", "--quickPlayMultiplayer host:25565".
// Output is written as raw bytes straight to the descriptors, unbuffered.
import java.io.ByteArrayOutputStream;
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Map;
import java.util.TreeMap;

public final class TestGame {
  private static final OutputStream OUT = new FileOutputStream(FileDescriptor.out);
  private static final OutputStream ERR = new FileOutputStream(FileDescriptor.err);

  private static final java.util.Set<String> STEPS = java.util.Set.of(
      "out", "err", "repeat", "burst", "dump", "write", "sleep", "exit", "signal");

  public static void main(String[] args) throws Exception {
    for (int i = 0; i < args.length; ++i) {
      if (args[i].startsWith("--")) {
        if (i + 1 < args.length && !args[i + 1].startsWith("--") && !isStep(args[i + 1])) ++i;
        continue;
      }
      run(args[i], args);
    }
    Runtime.getRuntime().halt(0);
  }

  private static boolean isStep(String arg) {
    return STEPS.contains(arg.split(":", 2)[0]);
  }

  private static void run(String step, String[] args) throws Exception {
    String[] parts = step.split(":", 2);
    String name = parts[0];
    String rest = parts.length > 1 ? parts[1] : null;
    switch (name) {
      case "out":
        OUT.write(unescape(rest));
        break;
      case "err":
        ERR.write(unescape(rest));
        break;
      case "repeat": {
        String[] p = rest.split(":", 3);
        byte[] unit = unescape(p[2]);
        int count = Integer.parseInt(p[1]);
        ByteArrayOutputStream all = new ByteArrayOutputStream();
        for (int i = 0; i < count; ++i) all.write(unit);
        stream(p[0]).write(all.toByteArray());
        break;
      }
      case "burst": {
        String[] p = rest.split(":", 2);
        int count = Integer.parseInt(p[1]);
        StringBuilder all = new StringBuilder();
        for (int i = 0; i < count; ++i) all.append("burst ").append(i).append('\n');
        stream(p[0]).write(all.toString().getBytes(StandardCharsets.UTF_8));
        break;
      }
      case "dump":
        dump(rest, args);
        break;
      case "write": {
        String[] p = splitPath(rest);
        Files.write(Paths.get(p[0]), unescape(p[1]));
        break;
      }
      case "sleep":
        if (rest == null) {
          while (true) Thread.sleep(60_000);
        }
        Thread.sleep(Long.parseLong(rest));
        break;
      case "exit":
        Runtime.getRuntime().halt(Integer.parseInt(rest));
        break;
      case "signal": {
        String pid = Long.toString(ProcessHandle.current().pid());
        new ProcessBuilder("kill", "-" + rest, pid).inheritIO().start().waitFor();
        Thread.sleep(10_000);  // the signal ends the program first
        break;
      }
      default:
        ERR.write(("TestGame: unknown step " + step + "\n").getBytes(StandardCharsets.UTF_8));
        Runtime.getRuntime().halt(2);
    }
  }

  private static OutputStream stream(String name) {
    if (name.equals("out")) return OUT;
    if (name.equals("err")) return ERR;
    throw new IllegalArgumentException("stream must be out or err: " + name);
  }

  // "PATH:TEXT" where PATH is the part before the last ':' that is followed by no '/'.
  private static String[] splitPath(String rest) {
    int colon = rest.indexOf(':', rest.lastIndexOf('/') + 1);
    if (colon < 0) return new String[] {rest, ""};
    return new String[] {rest.substring(0, colon), rest.substring(colon + 1)};
  }

  private static void dump(String path, String[] args) throws IOException {
    StringBuilder text = new StringBuilder();
    for (String arg : args) text.append("arg\t").append(escape(arg)).append('\n');
    for (Map.Entry<String, String> e : new TreeMap<>(System.getenv()).entrySet())
      text.append("env\t").append(escape(e.getKey() + "=" + e.getValue())).append('\n');
    text.append("cwd\t").append(escape(Paths.get("").toAbsolutePath().toString())).append('\n');
    Files.write(Paths.get(path), text.toString().getBytes(StandardCharsets.UTF_8));
  }

  private static String escape(String value) {
    return value.replace("\\", "\\\\").replace("\n", "\\n");
  }

  private static byte[] unescape(String text) {
    ByteArrayOutputStream bytes = new ByteArrayOutputStream();
    byte[] utf8 = text.getBytes(StandardCharsets.UTF_8);
    for (int i = 0; i < utf8.length; ++i) {
      byte b = utf8[i];
      if (b != '\\' || i + 1 == utf8.length) {
        bytes.write(b);
        continue;
      }
      char c = (char) utf8[++i];
      switch (c) {
        case 'n': bytes.write('\n'); break;
        case 'r': bytes.write('\r'); break;
        case 't': bytes.write('\t'); break;
        case '\\': bytes.write('\\'); break;
        case 'x':
          bytes.write(Integer.parseInt(new String(utf8, i + 1, 2, StandardCharsets.US_ASCII), 16));
          i += 2;
          break;
        default: throw new IllegalArgumentException("unknown escape \\" + c);
      }
    }
    return bytes.toByteArray();
  }
}
