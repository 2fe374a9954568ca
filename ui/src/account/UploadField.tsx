import { Upload } from "lucide-react";

export interface UploadFieldProps {
  title: string;
  buttonText: string;
  file: File | null;
  onFile: (file: File | null) => void;
  disabled?: boolean;
  badge?: string;
}

/** A PNG picker styled as a button; shows the chosen file's name in place of the button text. */
export function UploadField({ title, buttonText, file, onFile, disabled = false, badge }: UploadFieldProps) {
  return (
    <div className="upload-field">
      <div className="upload-field-title">
        <span>{title}</span>
        {badge !== undefined && <small>{badge}</small>}
      </div>
      <label className={disabled ? "upload-button disabled" : "upload-button"}>
        <Upload size={16} aria-hidden="true" />
        <span>{file ? file.name : buttonText}</span>
        <input
          type="file"
          accept="image/png,.png"
          aria-label={buttonText}
          disabled={disabled}
          onChange={(event) => {
            onFile(event.target.files?.[0] ?? null);
            // Lets the same file be chosen again after a failed upload.
            event.target.value = "";
          }}
        />
      </label>
    </div>
  );
}
