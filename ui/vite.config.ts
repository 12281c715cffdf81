import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vitest/config";

export default defineConfig({
  // Root paths: the shell's asset protocol serves every asset from the page's own origin.
  base: "/",
  // Build settings shared with the program's build (see src/config/site.ts).
  envPrefix: ["VITE_", "CONTENT_SERVER_HOST", "LEGACY_FILE_HOST", "COMMUNITY_SITE_URL"],
  plugins: [tailwindcss()],
  esbuild: { jsx: "automatic" },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    // One script for the whole page; its size is known and embedded compressed.
    chunkSizeWarningLimit: 1024,
    rollupOptions: {
      output: { inlineDynamicImports: true },
      onwarn(warning, warn) {
        // Libraries mark their modules "use client" for server renderers; irrelevant here.
        if (warning.code === "MODULE_LEVEL_DIRECTIVE") return;
        warn(warning);
      },
    },
  },
  server: { host: "127.0.0.1", port: 5173, strictPort: true },
  test: {
    environment: "node",
    include: ["tests/**/*.test.ts"],
  },
});
