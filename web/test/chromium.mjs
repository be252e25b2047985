// Debian's chromium, headless, as the page's browser tests start it: no
// download of a browser, no network of its own, a profile in `work`.
import { join } from "node:path";
import puppeteer from "puppeteer-core";

export const chromium = process.env.CHROMIUM ?? "/usr/bin/chromium";

export function launchChromium(work) {
    return puppeteer.launch({
        executablePath: chromium,
        headless: true,
        userDataDir: join(work, "profile"),
        args: ["--no-sandbox", "--enable-unsafe-swiftshader", "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--no-first-run", "--window-size=1400,900"],
    });
}
